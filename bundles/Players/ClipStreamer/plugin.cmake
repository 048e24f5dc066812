# The test writes audio fixtures with libsndfile.
if(TARGET ${PLUGIN_NAME}_test)
  target_link_libraries(${PLUGIN_NAME}_test PRIVATE PkgConfig::SNDFILE)
endif()
