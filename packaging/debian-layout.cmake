# Run by CPack on the staged files before it builds each package.
if(CPACK_GENERATOR STREQUAL "DEB")
  # Debian's zsh reads the completions that packages bring from
  # vendor-completions, not from site-functions, which it leaves to the
  # local administrator.
  set(zsh_dir "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/zsh")
  if(EXISTS "${zsh_dir}/site-functions")
    file(RENAME "${zsh_dir}/site-functions" "${zsh_dir}/vendor-completions")
  endif()
  # The program is linked as a static PIE: an ELF shared object to the
  # tools, but one that needs no library at all, which lintian takes for a
  # library without its prerequisites.
  file(WRITE "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides/tarvo"
       "# A static PIE: it needs no library, the C library included.\n"
       "tarvo: shared-library-lacks-prerequisites [usr/bin/tarvo]\n")
endif()
