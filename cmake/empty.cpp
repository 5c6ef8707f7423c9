// Placeholder translation unit for a folder whose code has not been written yet.
