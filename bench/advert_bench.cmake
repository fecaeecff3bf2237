# advert benchmarks (they print figures; none is a test):
#   advert_headless_bench [FRAMES]   frames a second on the headless host
#   advert_window.sh BUILD_DIR [S]   presents a second and CPU use in an SDL
#                                    window under Xvfb
add_executable(advert_headless_bench ${CMAKE_CURRENT_SOURCE_DIR}/advert_headless_bench.cpp)
target_link_libraries(advert_headless_bench PRIVATE advert_core)
add_executable(advert_window_bench ${CMAKE_CURRENT_SOURCE_DIR}/advert_window_bench.cpp)
target_link_libraries(advert_window_bench PRIVATE advert_core pc_sdl)
