# key sinks: trace, XTest, uinput
