# The desktop program: the GTK / WebKitGTK shell, the web interface built with
# npm and Vite, and the interface files packed into the executable with Brotli.
#   verdalis      the shipping program (never allows automation)
#   verdalis-e2e  the same program with WebDriver automation allowed, for the
#                 end-to-end tests only

pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(WEBKIT_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
find_program(VD_NPM npm REQUIRED)
find_program(VD_NODE node REQUIRED)

# ------------------------------------------------------------ toolkit-free shell parts
# The file table, routing and permissions; the unit tests link them too.
add_library(verdalis_shell_core STATIC
  src/shell/assets.cpp src/shell/capability.cpp src/shell/desktop.cpp src/shell/plugins.cpp
  src/shell/router.cpp src/shell/shell.cpp)
# It sees the base layer only: it hands commands on without knowing them.
file(MAKE_DIRECTORY ${VD_LAYER_ROOT}/shell)
if(NOT EXISTS ${VD_LAYER_ROOT}/shell/shell)
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/shell ${VD_LAYER_ROOT}/shell/shell SYMBOLIC)
endif()
target_include_directories(verdalis_shell_core PUBLIC ${VD_LAYER_ROOT}/shell)
target_link_libraries(verdalis_shell_core PUBLIC verdalis_base PkgConfig::BROTLIDEC)

# ------------------------------------------------------------ the interface files
# npm ci runs only when a lock file changes. The generated data files and the
# Vite output go into this build folder, so build folders never share them.
set(VD_UI_STAMPS ${CMAKE_BINARY_DIR}/ui-stamps)
set(VD_UI_DATA ${CMAKE_BINARY_DIR}/ui-data)
set(VD_UI_OUT ${CMAKE_BINARY_DIR}/ui-files)
file(MAKE_DIRECTORY ${VD_UI_STAMPS})
set(VD_NPM_CI ${VD_NPM} ci --no-audit --no-fund --loglevel=error)

add_custom_command(
  OUTPUT ${VD_UI_STAMPS}/uidata-deps
  COMMAND ${VD_NPM_CI} --prefix ${CMAKE_SOURCE_DIR}/tools/uidata
  COMMAND ${CMAKE_COMMAND} -E touch ${VD_UI_STAMPS}/uidata-deps
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/uidata/package-lock.json
  COMMENT "Installing the data generator's packages"
  VERBATIM)

add_custom_command(
  OUTPUT ${VD_UI_STAMPS}/uidata
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VD_UI_DATA}
  COMMAND ${VD_NODE} ${CMAKE_SOURCE_DIR}/tools/uidata/generate.mjs ${VD_UI_DATA}
  COMMAND ${CMAKE_COMMAND} -E touch ${VD_UI_STAMPS}/uidata
  DEPENDS ${VD_UI_STAMPS}/uidata-deps ${CMAKE_SOURCE_DIR}/tools/uidata/generate.mjs
          ${CMAKE_SOURCE_DIR}/tools/images/png.mjs ${CMAKE_SOURCE_DIR}/tools/images/globe.mjs
  COMMENT "Generating the world map, flags and page icon"
  VERBATIM)

add_custom_command(
  OUTPUT ${VD_UI_STAMPS}/ui-deps
  COMMAND ${VD_NPM_CI} --prefix ${CMAKE_SOURCE_DIR}/ui
  COMMAND ${CMAKE_COMMAND} -E touch ${VD_UI_STAMPS}/ui-deps
  DEPENDS ${CMAKE_SOURCE_DIR}/ui/package-lock.json
  COMMENT "Installing the interface's packages"
  VERBATIM)

file(GLOB_RECURSE VD_UI_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/src/*)
add_custom_command(
  OUTPUT ${VD_UI_STAMPS}/ui
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VD_UI_OUT}
  COMMAND ${CMAKE_COMMAND} -E env VD_UI_OUT=${VD_UI_OUT} VD_UI_ASSETS=${VD_UI_DATA}
          ${VD_NPM} run --silent build
  COMMAND ${CMAKE_COMMAND} -E touch ${VD_UI_STAMPS}/ui
  DEPENDS ${VD_UI_STAMPS}/ui-deps ${VD_UI_STAMPS}/uidata ${VD_UI_SOURCES}
          ${CMAKE_SOURCE_DIR}/ui/package.json ${CMAKE_SOURCE_DIR}/ui/svelte.config.js
          ${CMAKE_SOURCE_DIR}/ui/vite.config.ts ${CMAKE_SOURCE_DIR}/ui/tsconfig.json
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui
  COMMENT "Building the interface (Vite)"
  VERBATIM)

add_executable(vd-embed tools/embed/embed.cpp)
target_link_libraries(vd-embed PRIVATE PkgConfig::BROTLIENC)

set(VD_EMBED_CPP ${CMAKE_BINARY_DIR}/embedded_files.cpp)
set(VD_EMBED_BLOB ${CMAKE_BINARY_DIR}/embedded_files.bin)
add_custom_command(
  OUTPUT ${VD_EMBED_CPP} ${VD_EMBED_BLOB}
  COMMAND vd-embed ${VD_UI_OUT} ${VD_EMBED_BLOB} ${VD_EMBED_CPP}
  DEPENDS vd-embed ${VD_UI_STAMPS}/ui
  COMMENT "Packing the interface files (Brotli)"
  VERBATIM)

# ------------------------------------------------------------ the program
set(VD_WINDOW_ICON ${CMAKE_SOURCE_DIR}/packaging/icons/window-icon.rgba)
set_source_files_properties(src/shell/app_context.cpp PROPERTIES
  COMPILE_DEFINITIONS "VD_WINDOW_ICON=\"${VD_WINDOW_ICON}\""
  OBJECT_DEPENDS ${VD_WINDOW_ICON})
set_source_files_properties(${VD_EMBED_CPP} PROPERTIES GENERATED TRUE OBJECT_DEPENDS ${VD_EMBED_BLOB})

# The application context (identity, window, capability, icon, file table):
# plain C++, so the unit tests check it too.
add_library(verdalis_app_context STATIC src/shell/app_context.cpp ${VD_EMBED_CPP})
target_link_libraries(verdalis_app_context PUBLIC verdalis_shell_core)

# The command bridge's page end, which WebKit loads into the web process: in
# web-extensions/ beside the executables here, under the library folder once
# installed; the shell looks in both, relative to its own file.
include(GNUInstallDirs)
set(VD_EXTENSIONS_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/verdalis/web-extensions)
file(RELATIVE_PATH VD_EXTENSIONS_FROM_BIN ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${VD_EXTENSIONS_INSTALL_DIR})
add_library(verdalis-bridge MODULE src/shell/bridge_extension.cpp src/shell/desktop.cpp)
target_include_directories(verdalis-bridge PRIVATE ${VD_LAYER_ROOT}/shell ${VD_LAYER_ROOT}/base)
target_link_libraries(verdalis-bridge PRIVATE PkgConfig::WEBKIT_EXTENSION)
set_target_properties(verdalis-bridge PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/web-extensions
                      CXX_VISIBILITY_PRESET hidden)

add_library(verdalis_shell STATIC src/shell/gtk_webkit.cpp src/shell/dialog_gtk.cpp src/shell/desktop_gtk.cpp
  src/shell/menu_gtk.cpp src/shell/painter_gtk.cpp)
target_link_libraries(verdalis_shell PUBLIC verdalis_app_context PkgConfig::GTK PkgConfig::WEBKIT PkgConfig::EGL)
set_source_files_properties(src/shell/gtk_webkit.cpp PROPERTIES
  COMPILE_DEFINITIONS "VD_EXTENSIONS_FROM_BIN=\"${VD_EXTENSIONS_FROM_BIN}\"")
# The program is of no use without it.
add_dependencies(verdalis_shell verdalis-bridge)

add_executable(verdalis src/main/main.cpp)
target_link_libraries(verdalis PRIVATE verdalis_shell verdalis_dispatch)

# Its hooks (automation, reports for the tests) are compiled into it alone.
add_executable(verdalis-e2e src/main/main.cpp src/shell/test_hooks_gtk.cpp)
target_compile_definitions(verdalis-e2e PRIVATE VD_ALLOW_AUTOMATION=1)
target_link_libraries(verdalis-e2e PRIVATE verdalis_shell verdalis_dispatch)

# Closes a window the way a window manager does (WM_DELETE_WINDOW), for the
# end-to-end test of a normal end under Xvfb, which has no window manager.
if(VD_TESTS)
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
  add_executable(vd-xclose tests/e2e/xclose.c)
  target_link_libraries(vd-xclose PRIVATE PkgConfig::X11)
endif()

# ------------------------------------------------------------ installation
install(TARGETS verdalis RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS verdalis-bridge LIBRARY DESTINATION ${VD_EXTENSIONS_INSTALL_DIR})
install(FILES packaging/com.verdalis.app.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The program's identity for software centres (AppStream), naming the entry above.
install(FILES packaging/com.verdalis.app.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 24 32 48 64 128 256)
  install(FILES packaging/icons/hicolor/${size}x${size}/apps/com.verdalis.app.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
