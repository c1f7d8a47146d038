// VornelLauncher: starts the main program. Its own protocol code comes with the launcher work.
int main() {
    return 0;
}
