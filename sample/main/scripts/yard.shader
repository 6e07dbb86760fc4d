// The sample yard's scripted shaders: a pool of fog, the sky over the second
// room, the curved corner's texture drifting over its lightmap, and a
// mirror.

textures/sample/fog
{
	surfaceparm fog
	surfaceparm nonsolid
	surfaceparm trans
	fogparms ( 0.7 0.7 0.8 ) 96
}

textures/sample/sky
{
	surfaceparm sky
	surfaceparm noimpact
	surfaceparm nolightmap
	skyparms env/yard - -
}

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

// The mirror in the first room's north wall: the reflected view shows
// through a faint silver tint.
textures/sample/mirror
{
	portal
	surfaceparm nolightmap
	{
		map textures/sample/mirror.tga
		blendfunc blend
		alphaGen const 0.25
	}
}
