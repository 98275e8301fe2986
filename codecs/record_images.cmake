# Record images: display bitmaps of a transaction's image records, the
# minutiae overlay and the preview loader. Sits on the core and the pure
# codecs; no Qt.
add_library(tessellor_record_images STATIC
  ${CMAKE_CURRENT_LIST_DIR}/record_images.cpp
  ${CMAKE_CURRENT_LIST_DIR}/minutiae_overlay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raster_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preview_loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png_write.cpp
)
target_include_directories(tessellor_record_images PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_features(tessellor_record_images PUBLIC cxx_std_20)
target_link_libraries(tessellor_record_images
  PUBLIC tessellor_core tessellor_bitmap
  PRIVATE tessellor_wsq tessellor_group4 tessellor_codecs PNG::PNG)
if(TESSELLOR_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(tessellor_record_images PRIVATE -fsanitize=fuzzer-no-link)
endif()
