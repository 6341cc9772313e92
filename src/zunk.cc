// The archiver's main program: start-up, the one operation, the end of the run.
int main() { return 0; }
