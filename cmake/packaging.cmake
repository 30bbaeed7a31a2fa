# Packages, from one CPack configuration: on Windows a zip of both programs with the README and
# the licence, and an installer (NSIS) with a Start menu entry, "Open with Kelvane" for *.raw and
# an uninstaller; on Linux Debian packages. `cpack` in the build folder makes them
# (scripts/build-windows.sh, scripts/package.sh).

set(CPACK_PACKAGE_NAME kelvane)
set(CPACK_PACKAGE_VENDOR "the kelvane authors")
set(CPACK_PACKAGE_CONTACT "the kelvane authors <${KELVANE_CONTACT}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Unpacks the pictures of resource container files")
set(CPACK_PACKAGE_HOMEPAGE_URL "${KELVANE_HOMEPAGE}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  install(FILES README.md LICENSE DESTINATION .)
  set(CPACK_PACKAGE_FILE_NAME "kelvane-${PROJECT_VERSION}-win64")
  set(CPACK_PACKAGE_INSTALL_DIRECTORY kelvane)
  set(CPACK_PACKAGE_EXECUTABLES kelvane Kelvane)
  set(CPACK_GENERATOR ZIP NSIS)
  set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/src/app/win32/kelvane.ico)
  set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/src/app/win32/kelvane.ico)
  set(CPACK_NSIS_INSTALLED_ICON_NAME kelvane.exe)
  set(CPACK_NSIS_DISPLAY_NAME Kelvane)
  set(CPACK_NSIS_PACKAGE_NAME Kelvane)
  set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
  set(CPACK_NSIS_URL_INFO_ABOUT "${KELVANE_HOMEPAGE}")
  # A 64-bit installer for 64-bit programs (NSIS makes 32-bit ones unless told).
  set(CPACK_NSIS_DEFINES "Target amd64-unicode")
  # "Open with Kelvane" for *.raw, beside the extension's own program, and gone with the
  # uninstaller. Included from files, which need no escaping for CMake.
  set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS
      "!include '${PROJECT_SOURCE_DIR}/packaging/windows/register-file-type.nsh'")
  set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS
      "!include '${PROJECT_SOURCE_DIR}/packaging/windows/unregister-file-type.nsh'
!include '${PROJECT_SOURCE_DIR}/packaging/windows/move-extension-aside.nsh'")
  # Explorer's extension, which Explorer may hold loaded, is moved aside before it is replaced.
  set(CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS
      "!include '${PROJECT_SOURCE_DIR}/packaging/windows/move-extension-aside.nsh'")
else()
  # Debian packages: kelvane (the programs), and with the library and the Python module installed
  # also libkelvane-dev (the library, its header and CMake package) and python3-kelvane.
  # Their components and names, in the same order.
  set(kelvane_components Unspecified dev python)
  set(kelvane_package_names kelvane libkelvane-dev python3-kelvane)
  set(kelvane_packages Unspecified)
  if(KELVANE_INSTALL_LIBRARY)
    list(APPEND kelvane_packages dev)
  endif()
  if(KELVANE_PYTHON AND KELVANE_INSTALL_PYTHON)
    list(APPEND kelvane_packages python)
  endif()
  # AppStream metadata, for software centres.
  configure_file(packaging/kelvane.metainfo.xml.in kelvane.metainfo.xml @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/kelvane.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # The copyright file and the changelog, where Debian keeps them: in each package's folder.
  configure_file(packaging/debian/copyright copyright @ONLY)
  file(STRINGS packaging/debian/changelog newest LIMIT_COUNT 1)
  if(NOT newest MATCHES "^kelvane \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/debian/changelog starts with \"${newest}\": "
                        "its newest entry must be version ${PROJECT_VERSION}")
  endif()
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
    COMMAND ${GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
            > ${PROJECT_BINARY_DIR}/changelog.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
  add_custom_target(kelvane_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
  foreach(component package IN ZIP_LISTS kelvane_components kelvane_package_names)
    string(TOUPPER ${component} upper)
    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
    set(CPACK_DEBIAN_${upper}_FILE_NAME DEB-DEFAULT)  # NAME_VERSION_ARCH.deb
    install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  endforeach()

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # kelvane_VERSION_ARCH.deb
  set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
  # The summary is the first line of the package's description; this text is the rest.
  set(CPACK_PACKAGE_DESCRIPTION
      "Kelvane finds the directory of pictures in a resource container file (*.raw)
and writes every picture into a folder beside it: stored PNG pictures byte
for byte, compressed pixel blocks as PNG files, and anything else as it is.

Every file is renamed into place only once it is whole, and a damaged
container ends with a clear message. Edited pictures go back into a copy of
their container, checked before it is written. The package holds the desktop
window (kelvane), the command-line extractor (kelvane-extract), the packer
(kelvane-pack) and the comparer of versions (kelvane-diff).")
  # Libraries from dpkg-shlibdeps; the window's display plugins are loaded at run time, so no
  # library names them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  if(KELVANE_BUILD_APP)
    set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_DEPENDS qt6-qpa-plugins)
  endif()
  # xdg-open opens the image folder; notify-send tells how "Extract pictures here" went.
  set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_RECOMMENDS "xdg-utils, libnotify-bin")

  # One package a component: the programs (everything installed without a component), the
  # library for C++ programs, and the Python package.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL ${kelvane_packages})
  # Each package's description starts with its own synopsis: the shared summary, which CPack
  # would put before every description, is switched off (IGNORE reads as false).
  set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION
      "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY IGNORE)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "zlib1g-dev, libpng-dev, libssl-dev, libarchive-dev")
  set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
  # Static libraries go without their debugging sections, as Debian's own do (CPack strips
  # programs and shared objects only).
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/strip-static-libraries.cmake)
  set(CPACK_DEBIAN_DEV_DESCRIPTION
      "Reads and extracts resource container files - C++ library
The C++ library of kelvane, static, with its header <kelvane/kelvane.h> and
its CMake package (find_package(kelvane), target kelvane::kelvane): open a
container from a file or from bytes, list its entries and what an extraction
would do with each, make one picture's PNG file or RGBA pixels, and extract
every picture into a folder, with threads, budgets, progress and cancel.")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-pil, python3-distributed")
  if("python" IN_LIST kelvane_packages)
    # The module is built for this one Python version, and works with no other.
    execute_process(COMMAND ${PYTHON_EXECUTABLE} -c
                    "import sys; v = sys.version_info; print(f'{v[0]}.{v[1]};{v[0]}.{v[1] + 1}')"
                    OUTPUT_VARIABLE python_versions OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
    list(GET python_versions 0 python_this)
    list(GET python_versions 1 python_next)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
        "python3 (>= ${python_this}), python3 (<< ${python_next}), python3-numpy")
  endif()
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION
      "Reads and extracts resource container files - Python 3 package
The Python package kelvane, on kelvane's C++ library: kelvane.open(path) as a
context manager, its entries, each picture's PNG bytes or its pixels as a
NumPy array (or a Pillow image), kelvane.extract() and kelvane.test(), with
an exception class for each error. The work lets other threads run.")
endif()
include(CPack)
