# The program `pradimo`, in the build's app/ folder: the core and every screen library that
# exists (each registers its screens from app/program/main.cpp).
add_executable(pradimo ${CMAKE_CURRENT_SOURCE_DIR}/program/main.cpp)
target_link_libraries(pradimo PRIVATE qdb_app_core)
foreach(library qdb_app_maintenance qdb_app_support qdb_app_registers qdb_app_circulation
                qdb_app_reports)
  if(TARGET ${library})
    target_link_libraries(pradimo PRIVATE ${library})
  endif()
endforeach()
set_target_properties(pradimo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/app)
