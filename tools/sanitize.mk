# R_MAKEVARS_USER for a build of the library under AddressSanitizer and
# UndefinedBehaviorSanitizer; any report ends the run.
SAN = -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
CXX17FLAGS = -g -O1 $(SAN)
LDFLAGS = $(SAN)
