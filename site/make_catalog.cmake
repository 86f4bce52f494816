# Builds the sample catalog tree of the reference site (run with cmake -P).
#
#   -DTEMPLATES=<dir>    the committed tree: files ending in ".in" are templates, others are
#                        copied as they are
#   -DOUT=<dir>          the catalog to write (emptied first)
#   -DFRESHSIGN=<path>   the signing tool
#   -DPUBLISHER=<dir>    the test publisher made by "freshsign make-test-publisher"
#   -DINSTALLERS=<list>  "<path in the catalog>=<built program>" entries separated by "|"
#
# Each program is signed into the catalog first. Then each template is written without its
# ".in", with "@INCLUDE:<template>@" replaced by that template's text and
# "@SIZE:<path in the catalog>@" by the size in bytes of that (signed) file. "@SITE@" is left
# for the site to fill in when it serves the file.
cmake_minimum_required(VERSION 3.25)

foreach(variable TEMPLATES OUT FRESHSIGN PUBLISHER INSTALLERS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "make_catalog: -D${variable}= is needed")
  endif()
endforeach()

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})

string(REPLACE "|" ";" installers "${INSTALLERS}")
foreach(entry IN LISTS installers)
  string(REGEX MATCH "^([^=]+)=(.+)$" matched "${entry}")
  if(NOT matched)
    message(FATAL_ERROR "make_catalog: bad installer entry \"${entry}\"")
  endif()
  set(target ${OUT}/${CMAKE_MATCH_1})
  set(program ${CMAKE_MATCH_2})
  get_filename_component(directory ${target} DIRECTORY)
  file(MAKE_DIRECTORY ${directory})
  execute_process(
    COMMAND ${FRESHSIGN} sign --cert ${PUBLISHER}/publisher.pem --key ${PUBLISHER}/publisher.key
            ${program} -o ${target}
    RESULT_VARIABLE signed OUTPUT_QUIET)
  if(NOT signed EQUAL 0)
    message(FATAL_ERROR "make_catalog: cannot sign ${program}")
  endif()
  file(CHMOD ${target} FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
       GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

# Replaces every "@<kind>:<argument>@" of `text` by what `replacer` (a macro setting
# `replacement` from `argument`) gives.
macro(replace_tokens kind replacer)
  string(REGEX MATCHALL "@${kind}:[^@]+@" tokens "${text}")
  list(REMOVE_DUPLICATES tokens)
  foreach(token IN LISTS tokens)
    string(REGEX REPLACE "^@${kind}:(.+)@$" "\\1" argument "${token}")
    cmake_language(CALL ${replacer})
    string(REPLACE "${token}" "${replacement}" text "${text}")
  endforeach()
endmacro()

macro(included_template)
  if(NOT EXISTS ${TEMPLATES}/${argument})
    message(FATAL_ERROR "make_catalog: no template ${argument}")
  endif()
  file(READ ${TEMPLATES}/${argument} replacement)
endmacro()

macro(catalog_file_size)
  if(NOT EXISTS ${OUT}/${argument})
    message(FATAL_ERROR "make_catalog: no catalog file ${argument} to measure")
  endif()
  file(SIZE ${OUT}/${argument} replacement)
endmacro()

file(GLOB_RECURSE sources RELATIVE ${TEMPLATES} ${TEMPLATES}/*)
foreach(source IN LISTS sources)
  if(source MATCHES "\\.in$")
    string(REGEX REPLACE "\\.in$" "" target "${source}")
    file(READ ${TEMPLATES}/${source} text)
    replace_tokens(INCLUDE included_template)
    replace_tokens(SIZE catalog_file_size)
    file(WRITE ${OUT}/${target} "${text}")
  else()
    get_filename_component(directory ${OUT}/${source} DIRECTORY)
    file(COPY ${TEMPLATES}/${source} DESTINATION ${directory})
  endif()
endforeach()
