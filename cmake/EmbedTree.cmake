# embed_tree(<out-var> <dir> <symbol>): generates gen/<symbol>.cpp defining
# tovi::embedded::<symbol>, the sorted entries of <dir> with their bytes.
function(embed_tree out_var dir symbol)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${dir}/*")
  set(out "${CMAKE_BINARY_DIR}/gen/${symbol}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DDIR=${dir} -DSYMBOL=${symbol} -DOUT=${out}
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedTreeGen.cmake
    DEPENDS ${files} ${CMAKE_SOURCE_DIR}/cmake/EmbedTreeGen.cmake
    COMMENT "Embedding ${dir}"
    VERBATIM)
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()
