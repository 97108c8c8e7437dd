// The shared test gateway (to come).
