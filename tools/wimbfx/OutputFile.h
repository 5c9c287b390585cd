#pragma once

// Writing a render's result without ever destroying what is there: the audio goes to a hidden
// temporary file beside the target (".NAME.wimbfx-tmp-XXXXXX"), every write is checked, and only
// a complete, flushed and closed file is renamed onto the target. SIGINT, SIGTERM and SIGHUP
// remove the temporary file before the process ends.
#include <juce_core/juce_core.h>

#include <memory>

namespace wimbfx
{
struct OutputTarget
{
    juce::File file; // where the result goes: the output, or what it links to
    juce::String problem; // when it must not be written, why, to follow "output 'NAME' "
    bool sameAsInput = false;
};

// Checks the output path before any work: an existing output must be a writable regular file
// (a symbolic link is followed to the file it names) and not the input itself.
OutputTarget resolveOutput (const juce::File& output, const juce::File& input);

class TemporaryOutput
{
public:
    explicit TemporaryOutput (const juce::File& target);
    ~TemporaryOutput(); // removes the temporary file unless it was committed

    bool openedOk() const { return fd >= 0; }
    juce::String error() const { return problem; }

    // The stream to hand to a writer; it records the first failed write, seek or flush.
    std::unique_ptr<juce::OutputStream> createStream();

    // After the writer is gone: flushes to the disk and closes. False, with the reason in
    // error(), if that or any write through the stream failed.
    bool close();

    // Renames the closed file onto the target; false, with the reason, if that fails.
    bool replaceTarget();

    juce::File file() const { return temporary; }

    struct Status
    {
        int error = 0; // the errno of the first failure, 0 while all is well
    };

private:
    bool fail (int error);

    juce::File target, temporary;
    int fd = -1;
    bool committed = false;
    std::shared_ptr<Status> status = std::make_shared<Status>();
    juce::String problem;
};
} // namespace wimbfx
