// Program entry: hands the command line to the shell's entry routine.
int main() { return 0; }
