/* Returns a constant, so a library built from it needs nothing else. */
int zelkNameProbe(void)
{
    return 42;
}
