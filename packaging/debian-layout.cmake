# Run by CPack on the staged files before it builds each package. Debian's
# zsh reads the completions that packages bring from vendor-completions, not
# from site-functions, which it leaves to the local administrator.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(zsh_dir "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/zsh")
  if(EXISTS "${zsh_dir}/site-functions")
    file(RENAME "${zsh_dir}/site-functions" "${zsh_dir}/vendor-completions")
  endif()
endif()
