# The Windows installation: one folder holding the program, its three sounds,
# the settings template, the licence, Qt's libraries and plug-ins and MinGW's run-time, as
# Qt's Windows deployment lays them out (plug-ins in platforms/, styles/,
# sqldrivers/, imageformats/ beside the program). CPack makes of it an NSIS
# setup program (Start-menu entry, uninstaller, the Event Log source, and on
# request an entry in the Startup folder) and a portable zip:
#
#   cpack -G NSIS   ->  hvi-lab-monitor-1.0-win64.exe
#   cpack -G ZIP    ->  hvi-lab-monitor-1.0-win64.zip

# The settings template, without the password, as on Linux: the user copies
# it into the roaming application data and fills in the password there.
set(template_source ${PROJECT_SOURCE_DIR}/config/connection.ini)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${template_source})
file(READ ${template_source} template)
string(REGEX REPLACE "\nPassword=[^\n]*"
       "\n; The password of User. Keep this file in your own application data, where only you can read it.\nPassword="
       template "${template}")
# Windows editors expect CRLF line ends.
string(REPLACE "\n" "\r\n" template "${template}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/connection.ini "${template}")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/connection.ini DESTINATION ${HVI_INSTALL_DATA_DIR})

# The licence, shown by the setup program before anything is installed and
# kept beside the program (the zip has no setup program to show it); with
# CRLF line ends, which Windows' text controls and editors expect.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REPLACE "\n" "\r\n" license "${license}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt "${license}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt DESTINATION ${HVI_INSTALL_DATA_DIR})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt)
# The metrics plug-in holds cpp-httplib (MIT), whose licence asks that its
# notice go with every copy: beside the program's own.
if(HVI_WITH_METRICS)
    set(httplib_license ${PROJECT_SOURCE_DIR}/third_party/cpp-httplib/LICENSE)
    file(READ ${httplib_license} license)
    string(REPLACE "\n" "\r\n" license "${license}")
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/LICENSE-cpp-httplib.txt "${license}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${httplib_license})
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/LICENSE-cpp-httplib.txt DESTINATION ${HVI_INSTALL_DATA_DIR})
endif()

# Qt's libraries and the plug-ins the program loads: the window system, the
# native style, the SQL drivers (QODBC for Oracle's ODBC driver, QSQLITE for
# the demo laboratory), the icon format of the window's icon, and TLS through
# Windows' own Schannel for the group chat's HTTPS webhooks (without tls/ Qt
# Network has no TLS at all).
install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets> $<TARGET_FILE:Qt6::Sql>
              $<TARGET_FILE:Qt6::Network>
        DESTINATION ${HVI_INSTALL_PROGRAM_DIR})
foreach(plugin IN ITEMS
        tls:QSchannelBackendPlugin
        tls:QTlsBackendCertOnlyPlugin
        platforms:QWindowsIntegrationPlugin
        styles:QWindowsVistaStylePlugin
        sqldrivers:QODBCDriverPlugin
        sqldrivers:QSQLiteDriverPlugin
        imageformats:QICOPlugin)
    string(REPLACE ":" ";" parts ${plugin})
    list(GET parts 0 folder)
    list(GET parts 1 target)
    install(FILES $<TARGET_FILE:Qt6::${target}> DESTINATION ${HVI_INSTALL_PROGRAM_DIR}/${folder})
endforeach()

# MinGW's C++ run-time, wherever this compiler keeps it.
foreach(dll IN ITEMS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${dll_path}" OR NOT EXISTS "${dll_path}")
        message(FATAL_ERROR "The MinGW run-time library ${dll} was not found (${CMAKE_CXX_COMPILER})")
    endif()
    install(FILES ${dll_path} DESTINATION ${HVI_INSTALL_PROGRAM_DIR})
endforeach()

set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_PACKAGE_NAME hvi-lab-monitor)
set(CPACK_PACKAGE_VENDOR "HVI Lab Monitor")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "monitor of a cotton-testing laboratory's database, with audible alarms")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "HVI Lab Monitor")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_STRIP_FILES ON)
# The setup program's script is the project's own (nsis/NSIS.template.in):
# 64-bit, the licence page, the Start-menu entry, the uninstaller, the Event Log source and
# the Startup folder entry on request.
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_SOURCE_DIR}/nsis)
include(CPack)
