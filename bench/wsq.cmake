# WSQ decode and encode speed on fingerprint-like images at 0.75 bpp.
add_executable(wsq_bench wsq_bench.cpp)
target_link_libraries(wsq_bench PRIVATE tessellor_wsq benchmark::benchmark_main)
