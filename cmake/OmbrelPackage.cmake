# The package that application hosts built outside this tree use:
# `cmake --install <build> --prefix <dir>` installs the public headers, the
# host framework's static libraries, the CMake package (find_package(Ombrel))
# and the pkg-config file ombrel-host.pc. The component folders install their
# own headers and libraries; this file writes the package files.
include(CMakePackageConfigHelpers)

set(OMBREL_PACKAGE_VERSION 3.0)
# In link order: each library before those it uses.
set(OMBREL_HOST_ARCHIVES
  ombrel_host_framework ombrel_platform ticket_crypto_static ombrel_version ombrel_registry ombrel_guid)

# A build whose libraries carry a sanitizer makes hosts that link its run time.
set(OMBREL_SANITIZER_LINK_FLAGS "")
if(CMAKE_BUILD_TYPE STREQUAL "Asan")
  set(OMBREL_SANITIZER_LINK_FLAGS " -fsanitize=address,undefined")
elseif(CMAKE_BUILD_TYPE STREQUAL "Tsan")
  set(OMBREL_SANITIZER_LINK_FLAGS " -fsanitize=thread")
endif()
string(REPLACE " " ";" OMBREL_SANITIZER_LINK_LIST "${OMBREL_SANITIZER_LINK_FLAGS}")

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Ombrel)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/OmbrelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/OmbrelConfig.cmake
  INSTALL_DESTINATION ${package_dir}
  PATH_VARS OMBREL_INSTALL_LIBDIR OMBREL_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/OmbrelConfigVersion.cmake
  VERSION ${OMBREL_PACKAGE_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/OmbrelConfig.cmake ${PROJECT_BINARY_DIR}/package/OmbrelConfigVersion.cmake
  DESTINATION ${package_dir})

# The .pc file finds the prefix from its own folder, so the prefix given at
# install time holds wherever the files end up.
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH OMBREL_PC_PREFIX /prefix/${pc_dir} /prefix)
string(REGEX REPLACE "/$" "" OMBREL_PC_PREFIX "${OMBREL_PC_PREFIX}")
list(TRANSFORM OMBREL_HOST_ARCHIVES PREPEND -l OUTPUT_VARIABLE OMBREL_HOST_LIBS)
list(JOIN OMBREL_HOST_LIBS " " OMBREL_HOST_LIBS)
configure_file(${CMAKE_CURRENT_LIST_DIR}/ombrel-host.pc.in ${PROJECT_BINARY_DIR}/package/ombrel-host.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/ombrel-host.pc DESTINATION ${pc_dir})

# The same package, installed by the build into <build>/installed: `cmake
# --install` writes install_manifest.txt into the build tree, which a user who
# cannot write there cannot run, but anyone who can read the tree can copy
# this folder (`cp -r <build>/installed <prefix>`); both package files find
# their prefix from where they are, so the copy works wherever it lands.
set(CMAKE_INSTALL_MESSAGE LAZY)
add_custom_target(ombrel_package ALL
  COMMAND ${CMAKE_COMMAND} --install ${PROJECT_BINARY_DIR} --prefix ${PROJECT_BINARY_DIR}/installed
  COMMENT "Installing the package for hosts into ${PROJECT_BINARY_DIR}/installed"
  VERBATIM)
foreach(target IN LISTS OMBREL_HOST_ARCHIVES ITEMS live_data ombrel_web_page)
  if(TARGET ${target})
    add_dependencies(ombrel_package ${target})
  endif()
endforeach()
