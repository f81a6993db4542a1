# The open boot code: our own PC-98 IPL and fixed-disk boot menu, 8086
# code assembled by nasm into build/bootcode; the build prints how much of
# the two slots they fill.
find_program(NASM nasm REQUIRED)
set(BOOT_CODE_DIR ${CMAKE_BINARY_DIR}/bootcode)
file(MAKE_DIRECTORY ${BOOT_CODE_DIR})
foreach(part open_ipl open_menu)
  add_custom_command(OUTPUT ${BOOT_CODE_DIR}/${part}.bin
    COMMAND ${NASM} -f bin -o ${BOOT_CODE_DIR}/${part}.bin ${CMAKE_SOURCE_DIR}/bootarea/${part}.asm
    DEPENDS ${CMAKE_SOURCE_DIR}/bootarea/${part}.asm
    COMMENT "Assembling ${part}.asm"
    VERBATIM)
endforeach()
add_custom_command(OUTPUT ${BOOT_CODE_DIR}/sizes.txt
  COMMAND ${CMAKE_COMMAND} -DIPL=${BOOT_CODE_DIR}/open_ipl.bin -DMENU=${BOOT_CODE_DIR}/open_menu.bin
    -P ${CMAKE_SOURCE_DIR}/cmake/boot_code_sizes.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${BOOT_CODE_DIR}/sizes.txt
  DEPENDS ${BOOT_CODE_DIR}/open_ipl.bin ${BOOT_CODE_DIR}/open_menu.bin
    ${CMAKE_SOURCE_DIR}/cmake/boot_code_sizes.cmake
  COMMENT "Checking the open boot code"
  VERBATIM)
add_custom_target(open_boot_code ALL DEPENDS ${BOOT_CODE_DIR}/sizes.txt)

# OPENBOOT.BIN: the open boot code as a donor file for SONAE, in build/dos
# beside SONAE.EXE (layout in sonae/open_donor_format.h); and its bytes
# compiled into kukaku for --boot-code open.
set(OPEN_DONOR ${CMAKE_BINARY_DIR}/dos/OPENBOOT.BIN)
set(OPEN_DONOR_COPY ${CMAKE_BINARY_DIR}/generated/built_in_open_donor.cpp)
add_custom_command(OUTPUT ${OPEN_DONOR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/dos
  COMMAND ${NASM} -f bin -i ${BOOT_CODE_DIR}/ -o ${OPEN_DONOR} ${CMAKE_SOURCE_DIR}/bootarea/open_donor.asm
  DEPENDS ${CMAKE_SOURCE_DIR}/bootarea/open_donor.asm ${BOOT_CODE_DIR}/open_ipl.bin ${BOOT_CODE_DIR}/open_menu.bin
    ${BOOT_CODE_DIR}/sizes.txt
  COMMENT "Making OPENBOOT.BIN"
  VERBATIM)
add_custom_command(OUTPUT ${OPEN_DONOR_COPY}
  COMMAND ${CMAKE_COMMAND} -DIN=${OPEN_DONOR} -DOUT=${OPEN_DONOR_COPY} -DNAME=builtInOpenDonor
    -P ${CMAKE_SOURCE_DIR}/cmake/embed_bytes.cmake
  DEPENDS ${OPEN_DONOR} ${CMAKE_SOURCE_DIR}/cmake/embed_bytes.cmake
  COMMENT "Compiling OPENBOOT.BIN into kukaku"
  VERBATIM)
add_custom_target(open_donor ALL DEPENDS ${OPEN_DONOR} ${OPEN_DONOR_COPY})
# The bins and their check are open_boot_code's to make: a second target
# running the same rules at the same time would race it.
add_dependencies(open_donor open_boot_code)
