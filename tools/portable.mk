# R_MAKEVARS_USER for a build without SIMD code: the sweep runs on its
# portable packets of plain scalar operations, as on a machine without SSE2
# (arm64, for one).
CPPFLAGS += -DTIRKO_NO_SIMD
