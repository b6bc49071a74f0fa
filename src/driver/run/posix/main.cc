// quornel: gives every text record of the host's exchange file one new
// text. See run.h for the sequence and README.md for the command line.
#include "driver/run/run.h"

int main(int argc, char** argv) { return quornel::runcommand(argc, argv); }
