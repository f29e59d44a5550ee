# Hover through the real language server: a child process on pipes, one
# request at a time, as an editor drives it.
velkor_benchmark(velkor_lsp_hover_bench ${CMAKE_CURRENT_LIST_DIR}/HoverBench.cpp DEPS velkor_bench_support)
add_dependencies(velkor_lsp_hover_bench velkor_lsp_program)
target_compile_definitions(velkor_lsp_hover_bench PRIVATE VELKOR_LSP_PROGRAM="$<TARGET_FILE:velkor_lsp_program>")
