// Placeholder so an empty layer still forms an object library.
