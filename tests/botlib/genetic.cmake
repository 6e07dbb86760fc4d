# The genetic-selection tests script the standard generator's draws: the
# library's calls to rand reach the tests' wrapper, which passes through to
# the real generator unless a test queued draws.
target_link_options(test_botlib PRIVATE "LINKER:--wrap=rand")
