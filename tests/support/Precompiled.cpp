// Only builds the precompiled GoogleTest headers the test programs share.
