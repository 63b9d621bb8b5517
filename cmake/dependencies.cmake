# Third-party libraries of calvora_core, per target system.
find_package(nlohmann_json 3.10 REQUIRED)
target_link_libraries(calvora_core PUBLIC nlohmann_json::nlohmann_json)
find_package(Boost 1.74 REQUIRED)
target_link_libraries(calvora_core PUBLIC Boost::boost)

if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  find_package(CURL REQUIRED)
  target_link_libraries(calvora_core PUBLIC PkgConfig::SODIUM CURL::libcurl)
endif()
