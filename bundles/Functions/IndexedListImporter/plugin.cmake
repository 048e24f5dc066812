target_link_libraries(${PLUGIN_NAME}_objects PUBLIC PlatformDialogs)
