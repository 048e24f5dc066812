# The test writes audio fixtures with libsndfile.
target_link_libraries(${PLUGIN_NAME}_test PRIVATE PkgConfig::SNDFILE)
