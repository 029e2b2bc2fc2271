// Nothing to run: the program exists so that linking one layer library whole,
// with only the libraries it names, proves it calls nothing else.
int main() { return 0; }
