# settings stores: file store
