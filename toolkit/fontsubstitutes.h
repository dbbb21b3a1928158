#pragma once

// Maps the face names the layouts were drawn with onto fonts Linux machines have.
void installFontSubstitutes();
