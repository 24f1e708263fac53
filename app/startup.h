#pragma once

int TarnvaleMain(int argc, char** argv);
