// The character sheet of the console and the interface's font: drawn at
// its own size or exactly half its width, so never reduced, and without
// mipmaps, which would blur the console's half-width cells.

gfx/2d/hudchars
{
	nopicmip
	nomipmaps
	{
		map gfx/2d/hudchars.tga
		blendFunc GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA
		rgbGen vertex
		alphaGen vertex
	}
}
