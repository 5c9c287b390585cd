# Fails when an AVX2 kernel file defines shared (weak) code that is not its instruction set's own:
# an inline function or constructor the file compiled for AVX2 exists in the plain files too, and
# the linker keeps one copy for every processor, so a machine without AVX2 could be handed the
# AVX2 one. Code of the kernels' own carries the instruction set in its name (xsimd::avx2,
# xsimd::fma3<...>).
#
# Known and accepted: xsimd's scalar argument reduction for the sines of huge arguments, which the
# library keeps in a plain inline function; both copies come from the same source and the build
# keeps the plain one (checked below in the app, the plug-ins and the command-line tool).
set(accepted "xsimd::detail::__kernel_rem_pio2")
set(acceptedDefinition "<${accepted}(double*, double*, int, int, int, int const*)>:")
set(problems "")
foreach(object IN LISTS OBJECTS)
    if(NOT object MATCHES "Avx2\\.cpp\\.o$")
        continue()
    endif()
    execute_process(COMMAND ${NM} -C ${object} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "nm failed on ${object}")
    endif()
    string(REPLACE "\n" ";" lines "${symbols}")
    foreach(line IN LISTS lines)
        if(line MATCHES "^[0-9a-f]* W (.*)$")
            set(name "${CMAKE_MATCH_1}")
            if(NOT name MATCHES "avx2|fma3" AND NOT name MATCHES "^${accepted}")
                get_filename_component(shown "${object}" NAME)
                string(APPEND problems "  ${shown}: ${name}\n")
            endif()
        endif()
    endforeach()
endforeach()
if(problems)
    message(FATAL_ERROR "Shared code compiled for AVX2 (make it a template on the instruction set, or define it in a plain file):\n${problems}")
endif()

# The accepted function's copy in each program people run must be the plain one: no VEX
# instructions.
string(REPLACE "|" ";" programs "${PROGRAMS}")
foreach(program IN LISTS programs)
    execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn -C ${program} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "objdump failed on ${program}")
    endif()
    string(FIND "${listing}" "${acceptedDefinition}" at)
    if(at GREATER -1)
        string(SUBSTRING "${listing}" ${at} 20000 body)
        string(FIND "${body}" "\n\n" end)
        string(SUBSTRING "${body}" 0 ${end} body)
        if(body MATCHES "\t(v[a-z0-9]+) ")
            message(FATAL_ERROR "${program} keeps the AVX2 copy of ${accepted} (${CMAKE_MATCH_1})")
        endif()
    endif()
endforeach()
