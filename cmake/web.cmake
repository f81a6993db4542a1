# The web build (tools/web, or emcmake cmake -S . -B build-web): the same
# program, machine and host sources compiled by emscripten into
#   build-web/page/     the page: index.html, worker-source.js (the program
#                       for a Worker, its WebAssembly inside), the font, the
#                       scripts and the style sheet; static files for
#                       file:// or any web server
#   build-web/kukaku.js kukaku's command line under node, the host's files
#                       seen as they are (NODERAWFS)
# em++ has no -fexec-charset: the program sources are compiled from copies
# whose texts fuzz/shift_jis_literals.py has turned into Shift-JIS escapes.

add_compile_options(-Wall -Wextra)
if(KUKAKU_WERROR)
  add_compile_options(-Werror)
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The Shift-JIS copies of the program sources and headers, under
# build-web/sjis, found before the source tree's own.
set(SJIS_DIR ${CMAKE_BINARY_DIR}/sjis)
file(GLOB_RECURSE SJIS_INPUTS CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/kukaku/*.cpp ${CMAKE_SOURCE_DIR}/kukaku/*.h
  ${CMAKE_SOURCE_DIR}/sonae/*.cpp ${CMAKE_SOURCE_DIR}/sonae/*.h
  ${CMAKE_SOURCE_DIR}/runtime/*.cpp ${CMAKE_SOURCE_DIR}/runtime/*.h
  ${CMAKE_SOURCE_DIR}/bootarea/*.cpp ${CMAKE_SOURCE_DIR}/bootarea/*.h)
set(SJIS_OUTPUTS)
foreach(input ${SJIS_INPUTS})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${input})
  add_custom_command(OUTPUT ${SJIS_DIR}/${rel}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/fuzz/shift_jis_literals.py ${input} ${SJIS_DIR}/${rel}
    DEPENDS ${input} ${CMAKE_SOURCE_DIR}/fuzz/shift_jis_literals.py
    VERBATIM)
  list(APPEND SJIS_OUTPUTS ${SJIS_DIR}/${rel})
endforeach()
add_custom_target(sjis_sources DEPENDS ${SJIS_OUTPUTS})
function(sjis_sources OUT_VAR)
  set(out)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    foreach(input ${inputs})
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${input})
      list(APPEND out ${SJIS_DIR}/${rel})
    endforeach()
  endforeach()
  set(${OUT_VAR} ${out} PARENT_SCOPE)
endfunction()

file(GLOB MACHINE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/machine/*.cpp)
add_library(pc98_machine STATIC ${MACHINE_SOURCES})
target_include_directories(pc98_machine PUBLIC ${CMAKE_SOURCE_DIR})

sjis_sources(PROGRAM_SOURCES runtime bootarea kukaku sonae)
add_library(programs STATIC ${PROGRAM_SOURCES})
add_dependencies(programs sjis_sources)
target_include_directories(programs BEFORE PUBLIC ${SJIS_DIR})
target_compile_options(programs PRIVATE -fno-exceptions -fno-rtti)
target_link_libraries(programs PUBLIC pc98_machine)

include(${CMAKE_SOURCE_DIR}/cmake/open_boot_code.cmake)

# The host pieces without a terminal: options, runner, key scripts, screen
# dump, kukaku's host tasks and boot-code option.
set(HOST ${CMAKE_SOURCE_DIR}/host)
add_library(web_host STATIC
  ${HOST}/commit_undo.cpp ${HOST}/options/host_options.cpp ${HOST}/front_ends/screen_dump.cpp
  ${HOST}/front_ends/script_front_end.cpp ${HOST}/runners/program_runner.cpp ${HOST}/tasks/disk_listing.cpp
  ${HOST}/tasks/description_runner.cpp ${HOST}/tasks/description_language.cpp ${HOST}/tasks/description_steps.cpp
  ${HOST}/tasks/image_conversion.cpp ${HOST}/runners/program_image.cpp ${HOST}/tasks/boot_code_option.cpp
  ${OPEN_DONOR_COPY})
add_dependencies(web_host open_donor sjis_sources)
target_include_directories(web_host BEFORE PUBLIC ${SJIS_DIR})
target_include_directories(web_host PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(web_host PUBLIC programs pc98_machine)

# --apply ends the program's run by an exception its runner catches
# (description_steps.cpp): that file is compiled with exceptions, and the
# link keeps them caught.
set_source_files_properties(${HOST}/tasks/description_steps.cpp PROPERTIES COMPILE_OPTIONS -fexceptions)
set(WEB_LINK_OPTIONS -sALLOW_MEMORY_GROWTH=1 -sSINGLE_FILE=1 -sEXIT_RUNTIME=1 -sDISABLE_EXCEPTION_CATCHING=0)

# kukaku under node.
add_executable(kukaku_node ${HOST}/kukaku_main.cpp)
target_link_libraries(kukaku_node PRIVATE web_host)
target_link_options(kukaku_node PRIVATE ${WEB_LINK_OPTIONS} -sENVIRONMENT=node -sNODERAWFS=1
  "-sEXPORTED_FUNCTIONS=['_main','_malloc','_free']")
set_target_properties(kukaku_node PROPERTIES OUTPUT_NAME kukaku RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The page's module: kukaku's command line (for the listing) and the page's
# own run, in a Worker.
set(PAGE_DIR ${CMAKE_BINARY_DIR}/page)
add_executable(kukaku_page ${HOST}/kukaku_main.cpp ${HOST}/front_ends/web_front_end.cpp
  ${HOST}/web_main.cpp)
target_link_libraries(kukaku_page PRIVATE web_host)
target_link_options(kukaku_page PRIVATE ${WEB_LINK_OPTIONS} -O2 -sENVIRONMENT=worker -sASYNCIFY=1
  -sASYNCIFY_STACK_SIZE=65536 -sMODULARIZE=1 -sEXPORT_NAME=KukakuModule -sINVOKE_RUN=0 -lworkerfs.js
  "-sEXPORTED_RUNTIME_METHODS=['ccall','FS','callMain','HEAPU8','UTF8ToString','allocateUTF8']"
  "-sEXPORTED_FUNCTIONS=['_main','_malloc','_free']")
set_target_properties(kukaku_page PROPERTIES OUTPUT_NAME kukaku-page RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The font: xfonts-shinonome's 16-dot bitmaps (JIS X 0208 and 0201), packed
# by web/font.py into one script the page loads.
set(SHINONOME_DIR /usr/share/fonts/X11/misc CACHE PATH "where xfonts-shinonome's .pcf.gz files are")
add_custom_command(OUTPUT ${PAGE_DIR}/font.js
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/web/font.py ${SHINONOME_DIR} ${PAGE_DIR}/font.js
  DEPENDS ${CMAKE_SOURCE_DIR}/web/font.py
  COMMENT "Converting the shinonome font"
  VERBATIM)
# The page's static files, and the Worker's script put into one that a
# page from file:// can start (web/worker.js wrapped around the module).
set(PAGE_FILES index.html page.js screen.js style.css)
set(PAGE_OUTPUTS)
foreach(f ${PAGE_FILES})
  add_custom_command(OUTPUT ${PAGE_DIR}/${f}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/web/${f} ${PAGE_DIR}/${f}
    DEPENDS ${CMAKE_SOURCE_DIR}/web/${f})
  list(APPEND PAGE_OUTPUTS ${PAGE_DIR}/${f})
endforeach()
add_custom_command(OUTPUT ${PAGE_DIR}/worker-source.js
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/web/wrap_worker.py ${CMAKE_BINARY_DIR}/kukaku-page.js
    ${CMAKE_SOURCE_DIR}/web/worker.js ${PAGE_DIR}/worker-source.js
  DEPENDS kukaku_page ${CMAKE_SOURCE_DIR}/web/worker.js ${CMAKE_SOURCE_DIR}/web/wrap_worker.py
  COMMENT "Wrapping the Worker's script"
  VERBATIM)
add_custom_target(page ALL DEPENDS ${PAGE_OUTPUTS} ${PAGE_DIR}/font.js ${PAGE_DIR}/worker-source.js)

# kukaku.js behind a program path, for the run tests of the host build
# (KUKAKU_UNDER_TEST, tests/web/run).
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/kukaku-node
  CONTENT "#!/bin/sh\nexec node \"${CMAKE_BINARY_DIR}/kukaku.js\" \"$@\"\n"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
