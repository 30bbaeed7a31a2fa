# Run by CPack before it packs (CPACK_PRE_BUILD_SCRIPTS): strips the debugging sections from the
# static libraries installed into its staging folder.
file(GLOB_RECURSE libraries "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.a")
foreach(library IN LISTS libraries)
  execute_process(COMMAND strip --strip-debug --remove-section=.comment ${library}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
