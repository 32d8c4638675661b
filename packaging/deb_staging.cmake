# Run by CPack in the folder it has filled with `cmake --install` before it
# builds the Debian package: the programs stripped as dh_strip strips them,
# the manual pages gzipped and the Debian changelog beside the copyright, as
# Debian's policy has them.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT IS_DIRECTORY "${root}/share")
  message(FATAL_ERROR "no staged files in ${root}")
endif()

find_program(strip strip REQUIRED)
file(GLOB programs "${root}/bin/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${strip}" --remove-section=.comment --remove-section=.note
                          --strip-unneeded "${program}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip ${program} failed")
  endif()
endforeach()

find_program(gzip gzip REQUIRED)
file(GLOB_RECURSE pages "${root}/share/man/*.[0-9]")
foreach(page IN LISTS pages)
  # -n: no name or time stored, so that the package is the same each time.
  execute_process(COMMAND "${gzip}" -9nf "${page}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${page} failed")
  endif()
endforeach()

set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")
file(COPY_FILE "${CPACK_CALCCONV_DEBIAN_DIR}/changelog" "${doc}/changelog.Debian")
execute_process(COMMAND "${gzip}" -9nf "${doc}/changelog.Debian" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip changelog.Debian failed")
endif()
file(CHMOD "${doc}/changelog.Debian.gz" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
