# Writes the command's manual page and its bash completion from the command itself, so that
# both follow its help:
#   cmake -DCORVENA=<corvena> -DHELP2MAN=<help2man or empty> -DMAN_PAGE=<corvena.1>
#         -DCOMPLETION=<file> -P CommandDocs.cmake
# The manual page is help2man's reading of `corvena --help` and the first line of `--version`,
# with a COMMANDS section holding `corvena COMMAND --help` of every command the overview lists,
# and the sections of corvena.h2m beside this file (the event document, examples, exit status,
# files).

execute_process(COMMAND ${CORVENA} completion bash OUTPUT_FILE ${COMPLETION} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "corvena completion bash failed (${rc})")
endif()

if(NOT HELP2MAN)
  return()
endif()
execute_process(COMMAND ${CORVENA} --help OUTPUT_VARIABLE overview RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "corvena --help failed (${rc})")
endif()
string(FIND "${overview}" "Subcommands:\n" at)
string(SUBSTRING "${overview}" ${at} -1 listing)
string(REGEX MATCHALL "\n  [a-z]+ " words "${listing}")
set(section "[COMMANDS]\n")
foreach(word IN LISTS words)
  string(STRIP "${word}" command)
  execute_process(COMMAND ${CORVENA} ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "corvena ${command} --help failed (${rc})")
  endif()
  # roff: a backslash is \e, a line may not begin with a dot or an apostrophe.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(APPEND section ".SS \"corvena ${command}\"\n.nf\n${help}.fi\n")
endforeach()
set(include ${MAN_PAGE}.include)
file(READ ${CMAKE_CURRENT_LIST_DIR}/corvena.h2m sections)
file(WRITE ${include} "${section}${sections}")
# The version is the first line of --version: the ABI tag on its second line is no part of it.
execute_process(COMMAND ${CORVENA} --version OUTPUT_VARIABLE version RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "corvena --version failed (${rc})")
endif()
string(REGEX REPLACE "\n.*" "" version "${version}")
string(REGEX REPLACE "^corvena " "" version "${version}")
execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr --version-string "${version}"
                        --name "run the Corvena plug-ins on event documents, MIDI and audio files"
                        --include ${include} --output ${MAN_PAGE} ${CORVENA}
                RESULT_VARIABLE rc)
file(REMOVE ${include})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed (${rc})")
endif()
