# What `cmake --install` puts in place: the host programs in bin/, the
# program images in share/kukaku/ (KUKAKU.EXE, which an installed kukaku
# finds there, and the MS-DOS executables KUKAKU.EXE and SONAE.EXE with
# our donor file OPENBOOT.BIN in share/kukaku/dos/), and the manual pages
# in share/man/man1/.
include(GNUInstallDirs)

install(TARGETS kukaku RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(program sonae pc98)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

install(FILES ${CMAKE_BINARY_DIR}/KUKAKU.EXE DESTINATION ${CMAKE_INSTALL_DATADIR}/kukaku)
if(TARGET dos_programs)
  install(FILES ${CMAKE_BINARY_DIR}/dos/KUKAKU.EXE ${CMAKE_BINARY_DIR}/dos/SONAE.EXE
    ${CMAKE_BINARY_DIR}/dos/OPENBOOT.BIN DESTINATION ${CMAKE_INSTALL_DATADIR}/kukaku/dos)
endif()

set(MANUAL_PAGES ${CMAKE_SOURCE_DIR}/docs/man/kukaku.1)
foreach(program sonae pc98)
  if(TARGET ${program})
    list(APPEND MANUAL_PAGES ${CMAKE_SOURCE_DIR}/docs/man/${program}.1)
  endif()
endforeach()
install(FILES ${MANUAL_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The install into a scratch prefix, and the files it must give.
add_test(NAME install_layout COMMAND ${CMAKE_SOURCE_DIR}/tools/check-install ${CMAKE_BINARY_DIR})
