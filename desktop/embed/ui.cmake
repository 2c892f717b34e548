# Build-time steps around the web UI, run with `cmake -P`:
#   MODE=build  installs the npm packages when needed, runs `npm run build`
#               unless dist is what a build of the same inputs (INPUTS, a
#               file that lists them) wrote, then touches STAMP;
#   MODE=embed  runs TOOL (embed_assets) on UI_DIR/dist into OUTPUT.
# Several build trees (release, e2e, asan) share one UI_DIR and its dist, so
# both steps hold LOCK: no tree reads dist while another rewrites it.
cmake_minimum_required(VERSION 3.25)

foreach(var MODE UI_DIR LOCK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ui.cmake: ${var} is not set")
  endif()
endforeach()

set(dist "${UI_DIR}/dist")

function(build_ui)
  # scripts/deps.sh installs a newer Node.js there when the system's is too
  # old for the UI build; npm then runs on it too.
  if(DEFINED NODE_BIN_DIR AND EXISTS "${NODE_BIN_DIR}/node")
    set(ENV{PATH} "${NODE_BIN_DIR}:$ENV{PATH}")
  endif()
  find_program(NPM npm)
  if(NOT NPM)
    message(FATAL_ERROR "npm is not installed: it is needed to build the web UI in ${UI_DIR}")
  endif()
  if(NOT EXISTS "${UI_DIR}/package-lock.json")
    message(FATAL_ERROR "${UI_DIR}/package-lock.json is missing: `npm ci` needs it")
  endif()
  # IS_NEWER_THAN is also true when the installed marker does not exist.
  if(NOT EXISTS "${UI_DIR}/node_modules"
     OR "${UI_DIR}/package-lock.json" IS_NEWER_THAN "${UI_DIR}/node_modules/.package-lock.json")
    message(STATUS "Installing the web UI's npm packages (npm ci)")
    execute_process(COMMAND "${NPM}" ci WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "`npm ci` failed in ${UI_DIR} (${rc})")
    endif()
  endif()
  message(STATUS "Building the web UI (npm run build)")
  execute_process(COMMAND "${NPM}" run build WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "`npm run build` failed in ${UI_DIR} (${rc})")
  endif()
  if(NOT EXISTS "${dist}/index.html")
    message(FATAL_ERROR "`npm run build` wrote no ${dist}/index.html")
  endif()
endfunction()

# ui_signature(OUT): a digest of every input's path and content, and of
# what dist holds, so that one tree's UI build serves the others.
function(ui_signature out)
  set(text "")
  if(DEFINED INPUTS AND EXISTS "${INPUTS}")
    file(STRINGS "${INPUTS}" inputs)
    foreach(input IN LISTS inputs)
      if(EXISTS "${input}" AND NOT IS_DIRECTORY "${input}")
        file(SHA256 "${input}" sum)
      else()
        set(sum missing)
      endif()
      string(APPEND text "${input} ${sum}\n")
    endforeach()
  endif()
  string(APPEND text "dist\n")
  file(GLOB_RECURSE built LIST_DIRECTORIES false RELATIVE "${dist}" "${dist}/*")
  list(SORT built)
  foreach(file IN LISTS built)
    file(SHA256 "${dist}/${file}" sum)
    string(APPEND text "${file} ${sum}\n")
  endforeach()
  string(SHA256 digest "${text}")
  set(${out} "${digest}" PARENT_SCOPE)
endfunction()

# Kept with the npm packages: `npm ci` removes it with them, and the
# packages are an input of the build too.
set(signature_file "${UI_DIR}/node_modules/.cache/mirovane-ui-build.sha256")

file(LOCK "${LOCK}" GUARD PROCESS TIMEOUT 1800 RESULT_VARIABLE lock_result)
if(NOT lock_result EQUAL 0)
  message(FATAL_ERROR "cannot lock ${LOCK}: ${lock_result}")
endif()

if(MODE STREQUAL "build")
  if(EXISTS "${UI_DIR}/package.json")
    set(fresh FALSE)
    if(DEFINED INPUTS AND EXISTS "${signature_file}" AND EXISTS "${dist}/index.html"
       AND EXISTS "${UI_DIR}/node_modules/.package-lock.json"
       AND NOT "${UI_DIR}/package-lock.json" IS_NEWER_THAN "${UI_DIR}/node_modules/.package-lock.json")
      file(READ "${signature_file}" recorded)
      ui_signature(current)
      if(recorded STREQUAL current)
        set(fresh TRUE)
      endif()
    endif()
    if(fresh)
      message(STATUS "The web UI in ${dist} is already built from these sources")
    else()
      build_ui()
      if(DEFINED INPUTS)
        ui_signature(current)
        file(WRITE "${signature_file}" "${current}")
      endif()
    endif()
  else()
    message(STATUS "No web UI sources in ${UI_DIR} (no package.json): embedding ${dist} as it is")
  endif()
  file(TOUCH "${STAMP}")
elseif(MODE STREQUAL "embed")
  # dist removed after the last UI build of this tree: build it again
  # rather than fail on a tree that thinks it is up to date.
  if(EXISTS "${UI_DIR}/package.json" AND NOT EXISTS "${dist}/index.html")
    build_ui()
  endif()
  execute_process(COMMAND "${TOOL}" "${dist}" "${OUTPUT}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "embedding the web UI failed (see the error above)")
  endif()
else()
  message(FATAL_ERROR "ui.cmake: unknown MODE ${MODE}")
endif()
