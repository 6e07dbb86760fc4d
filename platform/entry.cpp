// The process entry of the executable.
int Sys_Main(int argc, char **argv);

int main(int argc, char **argv)
{
    return Sys_Main(argc, argv);
}
