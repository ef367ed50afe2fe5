/*
 * Passes the arguments on unchanged; the run's result becomes the exit status.
 */
#include "cli/run.hpp"

int main(int argc, char** argv) { return korvelin::cli::run(argc, argv); }
