/*
 * Writes output to a temporary file beside the target and renames it into place, so the target
 * keeps its old content until the new one is complete. resolveOutput settles which file is really
 * meant; TemporaryOutput then creates the temporary one, and the stream it hands out records its
 * first error in a Status both share. The order is to write and destroy the stream, then call
 * close, then replaceTarget. A temporary file that was not renamed is removed by the destructor
 * or, on a handled signal, by the handler.
 */
#include "OutputFile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wimbfx
{
namespace
{
    // The one temporary file of this process, for the signal handler: a fixed buffer and a flag,
    // as a handler may only touch those.
    char pendingPath[PATH_MAX + 64];
    volatile std::sig_atomic_t pending = 0;

    constexpr int cleanUpSignals[] = { SIGINT, SIGTERM, SIGHUP };

    // Restoring the default action and raising the signal again ends the process by that signal,
    // so its parent can see the cause. The signal is blocked while its handler runs, so the raised
    // one takes effect on return.
    extern "C" void removePendingFile (int signal)
    {
        if (pending != 0)
            unlink (pendingPath);
        std::signal (signal, SIG_DFL);
        raise (signal);
    }

    // Holds the signals back while the file and the flag change together, so the handler
    // never sees one without the other.
    struct SignalsHeld
    {
        SignalsHeld()
        {
            sigset_t set;
            sigemptyset (&set);
            for (int s : cleanUpSignals)
                sigaddset (&set, s);
            sigprocmask (SIG_BLOCK, &set, &previous);
        }
        ~SignalsHeld() { sigprocmask (SIG_SETMASK, &previous, nullptr); }

        sigset_t previous;
    };

    void installHandlers()
    {
        struct sigaction action;
        memset (&action, 0, sizeof (action));
        action.sa_handler = removePendingFile;
        sigemptyset (&action.sa_mask);
        for (int s : cleanUpSignals)
            sigaction (s, &action, nullptr);
    }

    // Buffered writes straight to the descriptor, so that no error of write(2) goes unseen.
    class CheckedStream : public juce::OutputStream
    {
    public:
        CheckedStream (int descriptor, std::shared_ptr<TemporaryOutput::Status> s)
            : fd (descriptor), status (std::move (s))
        {
            buffer.reserve (bufferSize);
        }

        // The last buffered bytes go out here, so the stream has to be destroyed before
        // TemporaryOutput::close checks the status and closes the descriptor.
        ~CheckedStream() override { flush(); }

        // write may take just part of the data, so the loop goes on from where it stopped, and it
        // repeats a call that a signal interrupted. The buffer is emptied even after an error, and
        // the recorded status makes later writes fail.
        void flush() override
        {
            const char* data = buffer.data();
            size_t left = buffer.size();
            while (left > 0 && status->error == 0)
            {
                const auto n = ::write (fd, data, left);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                {
                    status->error = n < 0 ? errno : EIO;
                    break;
                }
                data += n;
                left -= (size_t) n;
            }
            buffer.clear();
        }

        bool setPosition (juce::int64 newPosition) override
        {
            flush();
            if (status->error == 0 && lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
                status->error = errno;
            position = newPosition;
            return status->error == 0;
        }

        juce::int64 getPosition() override { return position; }

        bool write (const void* data, size_t size) override
        {
            if (status->error != 0)
                return false;
            // With 60000 bytes buffered, a write of 10000 would pass 65536, so the buffer is
            // flushed first. A true result means accepted: a disk error may show only at a later
            // flush.
            if (buffer.size() + size > bufferSize)
                flush();
            if (size >= bufferSize)
            {
                buffer.assign (static_cast<const char*> (data), static_cast<const char*> (data) + size);
                flush();
            }
            else
            {
                buffer.insert (buffer.end(), static_cast<const char*> (data), static_cast<const char*> (data) + size);
            }
            position += (juce::int64) size;
            return status->error == 0;
        }

    private:
        static constexpr size_t bufferSize = 1 << 16;
        int fd;
        std::shared_ptr<TemporaryOutput::Status> status;
        std::vector<char> buffer;
        juce::int64 position = 0;
    };

    juce::String describeError (int error) { return juce::String (strerror (error)).toLowerCase(); }
} // namespace

OutputTarget resolveOutput (const juce::File& output, const juce::File& input)
{
    OutputTarget result { output, {}, false };
    struct stat info;
    if (lstat (output.getFullPathName().toRawUTF8(), &info) != 0)
    {
        if (errno != ENOENT)
            result.problem = "cannot be written: " + describeError (errno);
        return result;
    }

    if (S_ISLNK (info.st_mode))
    {
        // Written through: the link stays and the file it names gets the audio.
        char resolved[PATH_MAX];
        if (realpath (output.getFullPathName().toRawUTF8(), resolved) == nullptr)
        {
            result.problem = "is a symbolic link to a file that does not exist";
            return result;
        }
        result.file = juce::File (juce::String::fromUTF8 (resolved));
        if (stat (resolved, &info) != 0)
        {
            result.problem = "cannot be written: " + describeError (errno);
            return result;
        }
    }

    struct stat in;
    // Device and inode identify the file itself, so a hard link or another spelling of the path is
    // recognised too. A match skips the checks below and leaves problem empty, so callers have to
    // look at both fields.
    if (stat (input.getFullPathName().toRawUTF8(), &in) == 0 && in.st_dev == info.st_dev && in.st_ino == info.st_ino)
        result.sameAsInput = true;
    else if (S_ISDIR (info.st_mode))
        result.problem = "is a folder";
    else if (! S_ISREG (info.st_mode))
        result.problem = "is not a regular file";
    // The mode bits count even for root, who may write anywhere.
    else if ((info.st_mode & 0222) == 0 || access (result.file.getFullPathName().toRawUTF8(), W_OK) != 0)
        result.problem = "is read-only";
    return result;
}

TemporaryOutput::TemporaryOutput (const juce::File& targetFile)
    : target (targetFile)
{
    // The temporary file sits in the target's folder because rename works only within one file
    // system.
    const auto pattern = target.getParentDirectory().getChildFile ("." + target.getFileName() + ".wimbfx-tmp-XXXXXX").getFullPathName();
    if (pattern.getNumBytesAsUTF8() >= sizeof (pendingPath))
    {
        problem = "the path is too long";
        return;
    }

    // An existing output keeps its permissions; a new one gets the usual ones.
    struct stat info;
    // The mask can be read only by setting it, so it is put back at once. With a mask of 022 a new
    // file gets 0666 & ~022 = 0644, where mkstemp alone would leave 0600.
    const mode_t mask = umask (0);
    umask (mask);
    const mode_t mode = stat (target.getFullPathName().toRawUTF8(), &info) == 0 ? (info.st_mode & 07777) : (0666 & ~mask);

    installHandlers();
    int error = 0;
    {
        const SignalsHeld held;
        strcpy (pendingPath, pattern.toRawUTF8());
        fd = mkstemp (pendingPath);
        // Saved before SignalsHeld restores the signal mask, as that call may change errno.
        error = errno;
        if (fd >= 0)
            pending = 1;
    }

    if (fd < 0)
    {
        problem = describeError (error);
        return;
    }
    // Set only once mkstemp has succeeded; the destructor takes an empty value to mean there is
    // nothing to remove.
    temporary = juce::File (juce::String::fromUTF8 (pendingPath));
    if (fchmod (fd, mode) != 0)
        fail (errno);
}

TemporaryOutput::~TemporaryOutput()
{
    if (fd >= 0)
        ::close (fd);
    if (! committed && temporary != juce::File())
    {
        const SignalsHeld held;
        unlink (pendingPath);
        pending = 0;
    }
}

std::unique_ptr<juce::OutputStream> TemporaryOutput::createStream()
{
    return std::make_unique<CheckedStream> (fd, status);
}

// Keeps the first error, since later ones may be mere consequences, and returns false so that
// callers can return its result directly.
bool TemporaryOutput::fail (int error)
{
    if (status->error == 0)
        status->error = error;
    problem = describeError (status->error);
    return false;
}

bool TemporaryOutput::close()
{
    if (fd < 0)
        return false;
    if (status->error != 0)
        return fail (status->error);

    // A full disk may show only here, on file systems that allocate late.
    const bool synced = fsync (fd) == 0;
    const int syncError = errno;
    // Runs even when the sync failed, so that the descriptor is given up either way. Each errno is
    // copied before the next call can overwrite it.
    const bool closed = ::close (fd) == 0;
    const int closeError = errno;
    fd = -1;
    if (! synced)
        return fail (syncError);
    if (! closed)
        return fail (closeError);
    return true;
}

bool TemporaryOutput::replaceTarget()
{
    // An open descriptor means close has not run, and a recorded error means the content may be
    // incomplete; in both cases the target stays untouched.
    if (fd >= 0 || status->error != 0)
        return false;

    bool renamed = false;
    int error = 0;
    {
        const SignalsHeld held;
        renamed = rename (pendingPath, target.getFullPathName().toRawUTF8()) == 0;
        error = errno;
        if (renamed)
        {
            pending = 0;
            committed = true;
        }
    }
    return renamed || fail (error);
}
} // namespace wimbfx
