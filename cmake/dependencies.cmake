# Third-party libraries of calvora_core, per target system.
if(WIN32)
  # The header-only libraries come from the Linux packages. Adding
  # /usr/include itself would pull glibc headers into the Windows build, so a
  # folder of the build holds links to just those two.
  set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${host_headers})
  foreach(lib boost nlohmann)
    if(NOT EXISTS /usr/include/${lib})
      message(FATAL_ERROR "/usr/include/${lib} is missing (see scripts/packages/build.txt)")
    endif()
    file(CREATE_LINK /usr/include/${lib} ${host_headers}/${lib} SYMBOLIC)
  endforeach()
  target_include_directories(calvora_core SYSTEM PUBLIC ${host_headers})
  # Windows 10 API level; Asio wants it named.
  target_compile_definitions(calvora_core PUBLIC _WIN32_WINNT=0x0A00 WINVER=0x0A00
                                                 WIN32_LEAN_AND_MEAN NOMINMAX)
  target_link_libraries(calvora_core PUBLIC winhttp iphlpapi crypt32 ole32 oleaut32 uuid
                                            wbemuuid advapi32 ws2_32 mswsock)
else()
  find_package(nlohmann_json 3.10 REQUIRED)
  target_link_libraries(calvora_core PUBLIC nlohmann_json::nlohmann_json)
  find_package(Boost 1.74 REQUIRED)
  target_link_libraries(calvora_core PUBLIC Boost::boost)

  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  find_package(CURL REQUIRED)
  target_link_libraries(calvora_core PUBLIC PkgConfig::SODIUM CURL::libcurl)
endif()
