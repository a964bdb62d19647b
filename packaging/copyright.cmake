# Install-time script: the package's copyright file, our own notice followed by one
# paragraph for each runtime npm dependency, whose code the embedded views carry. Its
# licence text comes from the installed package, so a new dependency cannot ship
# without its notice.
#   QV_COPYRIGHT_HEAD  the configured head (our code, libraries compiled in)
#   QV_UI_DIR          ui/ of the sources, with its node_modules
#   QV_COPYRIGHT_OUT   where to write the whole file

file(READ "${QV_COPYRIGHT_HEAD}" out)
file(READ "${QV_UI_DIR}/package.json" manifest)
string(JSON deps ERROR_VARIABLE no_deps GET "${manifest}" dependencies)
set(count 0)
if(NOT no_deps)
  string(JSON count LENGTH "${deps}")
endif()

# A licence text as the body of a License field: every line indented, blank lines as " ."
function(qv_license_body text result)
  string(REPLACE "\r" "" text "${text}")
  string(REGEX REPLACE "[ \t]+\n" "\n" text "${text}")
  string(STRIP "${text}" text)
  string(REPLACE "\n" "\n " text " ${text}")
  set(previous "")
  while(NOT previous STREQUAL text)
    set(previous "${text}")
    string(REPLACE "\n \n" "\n .\n" text "${text}")
  endwhile()
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON name MEMBER "${deps}" ${i})
    set(dir "${QV_UI_DIR}/node_modules/${name}")
    file(READ "${dir}/package.json" pkg)
    string(JSON version GET "${pkg}" version)
    string(JSON license ERROR_VARIABLE no_license GET "${pkg}" license)
    file(GLOB texts LIST_DIRECTORIES false "${dir}/LICEN[CS]E*" "${dir}/licen[cs]e*" "${dir}/COPYING*")
    if(no_license OR NOT texts)
      message(FATAL_ERROR "${name}: no licence found in ${dir}; run tools/install-deps.sh")
    endif()
    list(GET texts 0 text_file)
    file(READ "${text_file}" text)
    if(license STREQUAL "MIT")
      set(license "Expat")  # Debian's name for the MIT licence
    endif()

    string(REGEX MATCHALL "Copyright[^\n]*" holders "${text}")
    set(copyright "")
    foreach(line IN LISTS holders)
      string(REGEX REPLACE "^Copyright[ \t]*(\\([cC]\\)|©)?[ \t]*" "" line "${line}")
      if(line)
        string(APPEND copyright "${line}\n ")
      endif()
    endforeach()
    string(STRIP "${copyright}" copyright)
    if(NOT copyright)
      message(FATAL_ERROR "${name}: its licence names no copyright holder")
    endif()

    qv_license_body("${text}" body)
    string(APPEND out "\nFiles: ui/node_modules/${name}/*\n"
                      "Copyright: ${copyright}\n"
                      "Comment: ${name} ${version}, bundled into the program's embedded views.\n"
                      "License: ${license}\n${body}\n")
  endforeach()
endif()

file(WRITE "${QV_COPYRIGHT_OUT}" "${out}")
