# Replaces WORK with a copy of the seed corpus SEEDS, so that fuzzing never writes into the
# committed corpus and every run starts from the same inputs.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(GLOB seeds ${SEEDS}/*)
if(seeds)
    file(COPY ${seeds} DESTINATION ${WORK})
endif()
