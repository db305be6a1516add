// totem: the price panel in a window.
#include "totem_app.h"

totem::qt::CTotemApp theApp;

int main(int argc, char** argv) { return theApp.Run(argc, argv); }
