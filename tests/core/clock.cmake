# The core tests run one after another in one program, and together they
# raise many drop errors: their engine clock moves on by 150 ms at every
# reading so that these never count as rapid. The clock's own test reads
# the real one.
target_sources(test_core PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/step_clock.cpp)
target_link_options(test_core PRIVATE "LINKER:--wrap=Sys_ElapsedMsec")
