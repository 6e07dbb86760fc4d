// The round mark the sample client game lays under each crate (cg_shadows
// 1): the image's alpha, scaled by the polygon's vertex alpha, darkens the
// floor below; drawn over the floor it lies on.

sample/shadow
{
	polygonOffset
	{
		clampmap gfx/sample/shadow.tga
		blendFunc GL_ZERO GL_ONE_MINUS_SRC_ALPHA
		rgbGen identity
		alphaGen vertex
	}
}
