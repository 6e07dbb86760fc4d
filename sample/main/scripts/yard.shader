// The sample yard's scripted shaders. Images come from tools/texwriter.py.

// Sky: the box around the viewer, clouds added over it and drifting.
textures/sample/sky
{
	surfaceparm sky
	surfaceparm noimpact
	surfaceparm nolightmap
	skyparms env/yard 256 -
	{
		map textures/sample/clouds.tga
		blendfunc add
		tcMod scroll 0.02 0.01
	}
}

// A fog volume's shader: grey-blue, opaque at 384 units.
textures/sample/fog
{
	surfaceparm fog
	surfaceparm trans
	surfaceparm nonsolid
	surfaceparm nolightmap
	fogparms ( 0.6 0.6 0.7 ) 384
}

// A lit wall panel with a glow scrolling over it: lightmap, wall texture,
// added glow (three stages, two of them folded into one with multitexture).
textures/sample/panel
{
	{
		map $lightmap
		rgbGen identity
	}
	{
		map textures/sample/wall.tga
		blendfunc filter
		rgbGen identity
	}
	{
		map textures/sample/clouds.tga
		blendfunc add
		tcMod scroll 0.1 0
	}
}

// A banner that sways and pulses: a wave deform, a wave colour, and a
// second stage that scrolls and turbulates.
textures/sample/banner
{
	cull disable
	surfaceparm nolightmap
	deformVertexes wave 64 sin 0 2 0 0.5
	{
		map textures/sample/wall.tga
		rgbGen wave sin 0.75 0.25 0 0.5
	}
	{
		map textures/sample/clouds.tga
		blendfunc add
		tcMod scroll 0.5 0
		tcMod turb 0 0.05 0 0.25
	}
}

// The curved corner: its texture drifting over its lightmap.
textures/sample/curve
{
	{
		map $lightmap
		rgbGen identity
	}
	{
		map textures/sample/curve.tga
		blendfunc filter
		tcMod scroll 0.05 0
	}
}
